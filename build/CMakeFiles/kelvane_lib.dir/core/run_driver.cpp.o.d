CMakeFiles/kelvane_lib.dir/core/run_driver.cpp.o: \
 /work/main/core/run_driver.cpp /usr/include/stdc-predef.h \
 /work/main/core/run_driver.h
