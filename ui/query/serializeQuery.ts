// Writes a query tree as the compact JSON text that `search_entries` takes as its `query`.
import type { QueryNode } from "@/bridge/types";

// Rebuilt member by member so that the keys come in a fixed order and nothing else rides along.
function plain(node: QueryNode): QueryNode {
  switch (node.type) {
    case "text":
      return { type: "text", value: node.value };
    case "and":
    case "or":
      return { type: node.type, children: node.children.map(plain) };
    case "not":
      return { type: "not", child: plain(node.child) };
    case "fieldMatch":
      return { type: "fieldMatch", field: node.field, op: node.op, value: node.value };
    case "regex":
      return { type: "regex", pattern: node.pattern, flags: node.flags };
  }
}

export function serializeQuery(node: QueryNode): string {
  return JSON.stringify(plain(node));
}
