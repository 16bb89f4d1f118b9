CMakeFiles/kelvane_lib.dir/input/help.cpp.o: /work/main/input/help.cpp \
 /usr/include/stdc-predef.h /work/main/input/help.h
