CMakeFiles/kelvane_lib.dir/analysis/conjugation.cpp.o: \
 /work/main/analysis/conjugation.cpp /usr/include/stdc-predef.h \
 /work/main/analysis/conjugation.h
