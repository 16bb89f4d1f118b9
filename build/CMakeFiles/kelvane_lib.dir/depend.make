# Empty dependencies file for kelvane_lib.
# This may be replaced when dependencies are built.
