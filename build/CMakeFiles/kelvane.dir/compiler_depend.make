# Empty compiler generated dependencies file for kelvane.
# This may be replaced when dependencies are built.
