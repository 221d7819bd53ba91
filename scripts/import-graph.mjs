#!/usr/bin/env node
// Prints which top-level folders of web/ import which (with the number of import lines behind each
// edge) and exits non-zero when the folders import each other in a circle. Files directly in web/
// (the entry point) count as one node, "entry". Tests are included: a test may only import what its
// folder may import.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const webDir = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "web");
const sourceExtensions = [".ts", ".tsx"];
const specifierPattern = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)["'](\.{1,2}(?:\/[^"'?]*)?)(?:\?[^"']*)?["']/g;

function sourceFiles(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(full);
    return sourceExtensions.some((ext) => entry.name.endsWith(ext)) ? [full] : [];
  });
}

function resolveImport(fromFile, specifier) {
  const base = path.resolve(path.dirname(fromFile), specifier);
  const candidates = ["", ...sourceExtensions, ...sourceExtensions.map((ext) => `/index${ext}`)].map((s) => base + s);
  return candidates.find((file) => fs.existsSync(file) && fs.statSync(file).isFile()) ?? null;
}

function folderOf(file) {
  const parts = path.relative(webDir, file).split(path.sep);
  return parts.length === 1 ? "entry" : parts[0];
}

const edges = new Map();
for (const file of sourceFiles(webDir)) {
  const text = fs.readFileSync(file, "utf8");
  for (const match of text.matchAll(specifierPattern)) {
    const target = resolveImport(file, match[1]);
    if (!target || !target.startsWith(webDir + path.sep)) continue;
    const from = folderOf(file);
    const to = folderOf(target);
    if (from === to) continue;
    const targets = edges.get(from) ?? new Map();
    const example = targets.get(to) ?? { count: 0, file: path.relative(webDir, file), imports: match[1] };
    example.count += 1;
    targets.set(to, example);
    edges.set(from, targets);
  }
}

const folders = [...new Set([...edges.keys(), ...[...edges.values()].flatMap((t) => [...t.keys()])])].sort();
for (const from of folders) {
  const targets = [...(edges.get(from) ?? new Map()).entries()].sort(([a], [b]) => a.localeCompare(b));
  const list = targets.map(([to, { count }]) => `${to} (${count})`).join(", ");
  console.log(`${from} -> ${list || "nothing"}`);
}

// Depth-first search for a back edge; the path on the stack from its target is the circle.
const state = new Map();
const stack = [];
let cycle = null;
function visit(folder) {
  state.set(folder, "open");
  stack.push(folder);
  for (const next of (edges.get(folder) ?? new Map()).keys()) {
    if (cycle) return;
    if (state.get(next) === "open") cycle = [...stack.slice(stack.indexOf(next)), next];
    else if (!state.has(next)) visit(next);
  }
  stack.pop();
  state.set(folder, "done");
}
for (const folder of folders) if (!state.has(folder) && !cycle) visit(folder);

if (cycle) {
  console.error(`\nimport cycle between folders: ${cycle.join(" -> ")}`);
  for (let i = 0; i + 1 < cycle.length; i += 1) {
    const { file, imports } = edges.get(cycle[i]).get(cycle[i + 1]);
    console.error(`  ${cycle[i]} -> ${cycle[i + 1]}: e.g. ${file} imports "${imports}"`);
  }
  process.exit(1);
}
console.log("\nno cycle between folders");
