CMakeFiles/kelvane_lib.dir/analysis/embedding.cpp.o: \
 /work/main/analysis/embedding.cpp /usr/include/stdc-predef.h \
 /work/main/analysis/embedding.h
