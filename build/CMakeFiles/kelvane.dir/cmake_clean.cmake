file(REMOVE_RECURSE
  "CMakeFiles/kelvane.dir/core/main.cpp.o"
  "CMakeFiles/kelvane.dir/core/main.cpp.o.d"
  "kelvane"
  "kelvane.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/kelvane.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
