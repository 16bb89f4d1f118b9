file(REMOVE_RECURSE
  "CMakeFiles/kelvane_lib.dir/analysis/catalogue.cpp.o"
  "CMakeFiles/kelvane_lib.dir/analysis/catalogue.cpp.o.d"
  "CMakeFiles/kelvane_lib.dir/analysis/conjugation.cpp.o"
  "CMakeFiles/kelvane_lib.dir/analysis/conjugation.cpp.o.d"
  "CMakeFiles/kelvane_lib.dir/analysis/driver.cpp.o"
  "CMakeFiles/kelvane_lib.dir/analysis/driver.cpp.o.d"
  "CMakeFiles/kelvane_lib.dir/analysis/embedding.cpp.o"
  "CMakeFiles/kelvane_lib.dir/analysis/embedding.cpp.o.d"
  "CMakeFiles/kelvane_lib.dir/core/memory.cpp.o"
  "CMakeFiles/kelvane_lib.dir/core/memory.cpp.o.d"
  "CMakeFiles/kelvane_lib.dir/core/netlist.cpp.o"
  "CMakeFiles/kelvane_lib.dir/core/netlist.cpp.o.d"
  "CMakeFiles/kelvane_lib.dir/core/run_driver.cpp.o"
  "CMakeFiles/kelvane_lib.dir/core/run_driver.cpp.o.d"
  "CMakeFiles/kelvane_lib.dir/core/term_record.cpp.o"
  "CMakeFiles/kelvane_lib.dir/core/term_record.cpp.o.d"
  "CMakeFiles/kelvane_lib.dir/core/trace.cpp.o"
  "CMakeFiles/kelvane_lib.dir/core/trace.cpp.o.d"
  "CMakeFiles/kelvane_lib.dir/input/help.cpp.o"
  "CMakeFiles/kelvane_lib.dir/input/help.cpp.o.d"
  "CMakeFiles/kelvane_lib.dir/output/printer.cpp.o"
  "CMakeFiles/kelvane_lib.dir/output/printer.cpp.o.d"
  "libkelvane_lib.a"
  "libkelvane_lib.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/kelvane_lib.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
