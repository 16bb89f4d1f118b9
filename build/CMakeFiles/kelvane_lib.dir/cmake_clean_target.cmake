file(REMOVE_RECURSE
  "libkelvane_lib.a"
)
