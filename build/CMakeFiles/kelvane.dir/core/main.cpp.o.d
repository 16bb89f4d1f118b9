CMakeFiles/kelvane.dir/core/main.cpp.o: /work/main/core/main.cpp \
 /usr/include/stdc-predef.h /work/main/core/run_driver.h
