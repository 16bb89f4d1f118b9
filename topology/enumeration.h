// Minty's enumeration of i-graph spanning trees and the common-tree product.
#pragma once

// 0 when the enumeration ran to its end, 1 when a term could not be stored.
int product(int minty_nodes, int edges, int actual_nodes, int form, int topofun);
void next_common_tree();
