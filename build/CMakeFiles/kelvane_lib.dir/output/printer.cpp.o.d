CMakeFiles/kelvane_lib.dir/output/printer.cpp.o: \
 /work/main/output/printer.cpp /usr/include/stdc-predef.h \
 /work/main/output/printer.h
