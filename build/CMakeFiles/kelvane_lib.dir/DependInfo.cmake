
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/analysis/catalogue.cpp" "CMakeFiles/kelvane_lib.dir/analysis/catalogue.cpp.o" "gcc" "CMakeFiles/kelvane_lib.dir/analysis/catalogue.cpp.o.d"
  "/work/main/analysis/conjugation.cpp" "CMakeFiles/kelvane_lib.dir/analysis/conjugation.cpp.o" "gcc" "CMakeFiles/kelvane_lib.dir/analysis/conjugation.cpp.o.d"
  "/work/main/analysis/driver.cpp" "CMakeFiles/kelvane_lib.dir/analysis/driver.cpp.o" "gcc" "CMakeFiles/kelvane_lib.dir/analysis/driver.cpp.o.d"
  "/work/main/analysis/embedding.cpp" "CMakeFiles/kelvane_lib.dir/analysis/embedding.cpp.o" "gcc" "CMakeFiles/kelvane_lib.dir/analysis/embedding.cpp.o.d"
  "/work/main/core/memory.cpp" "CMakeFiles/kelvane_lib.dir/core/memory.cpp.o" "gcc" "CMakeFiles/kelvane_lib.dir/core/memory.cpp.o.d"
  "/work/main/core/netlist.cpp" "CMakeFiles/kelvane_lib.dir/core/netlist.cpp.o" "gcc" "CMakeFiles/kelvane_lib.dir/core/netlist.cpp.o.d"
  "/work/main/core/run_driver.cpp" "CMakeFiles/kelvane_lib.dir/core/run_driver.cpp.o" "gcc" "CMakeFiles/kelvane_lib.dir/core/run_driver.cpp.o.d"
  "/work/main/core/term_record.cpp" "CMakeFiles/kelvane_lib.dir/core/term_record.cpp.o" "gcc" "CMakeFiles/kelvane_lib.dir/core/term_record.cpp.o.d"
  "/work/main/core/trace.cpp" "CMakeFiles/kelvane_lib.dir/core/trace.cpp.o" "gcc" "CMakeFiles/kelvane_lib.dir/core/trace.cpp.o.d"
  "/work/main/input/help.cpp" "CMakeFiles/kelvane_lib.dir/input/help.cpp.o" "gcc" "CMakeFiles/kelvane_lib.dir/input/help.cpp.o.d"
  "/work/main/output/printer.cpp" "CMakeFiles/kelvane_lib.dir/output/printer.cpp.o" "gcc" "CMakeFiles/kelvane_lib.dir/output/printer.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
