// Work a lock or a session end overtook rejects as `Superseded`, and no catch may turn that into an ordinary value
// the work then goes on with. This reads the request functions and the actions (not the screens): a catch after an
// await lets `Superseded` through (rethrows, names it, or checks its ticket); a promise's `.catch` answers nothing;
// "try, and on failure answer X" is `otherwise`, which lets `Superseded` through.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const root = join(__dirname, "..");
const scanned = ["requests", "messaging", "vault", "voice", "quorum", "session", "app"];

function sources(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return entry.name === "testing" ? [] : sources(path);
    // the screens (.tsx) only render and call the actions
    return entry.name.endsWith(".ts") && !entry.name.endsWith(".test.ts") ? [path] : [];
  });
}

/** True when `node` awaits, not counting functions defined inside it. */
function awaits(node: ts.Node): boolean {
  if (ts.isAwaitExpression(node)) return true;
  if (ts.isFunctionLike(node)) return false;
  return ts.forEachChild(node, awaits) ?? false;
}

const letsSupersededThrough = /\bthrow\b|\bSuperseded\b|isSuperseded\(|\.current\b/;

/** `.catch(() => undefined)` or `.catch(ignore)`: the failure answers nothing. */
function answersNothing(handler: ts.Expression | undefined): boolean {
  if (!handler) return false;
  if (ts.isIdentifier(handler)) return handler.text === "ignore";
  if (!ts.isArrowFunction(handler) || handler.parameters.length > 0) return false;
  const body = handler.body;
  return (ts.isIdentifier(body) && body.text === "undefined") || (ts.isBlock(body) && body.statements.length === 0);
}

/** Each catch of the file that could swallow `Superseded`, as "file:line: text". */
function swallowingCatches(path: string, text = readFileSync(path, "utf8")): string[] {
  const file = ts.createSourceFile(path, text, ts.ScriptTarget.Latest, true);
  const found: string[] = [];
  const note = (node: ts.Node) => {
    const { line } = file.getLineAndCharacterOfPosition(node.getStart(file));
    found.push(`${relative(root, path)}:${line + 1}: ${node.getText(file).split("\n")[0]}`);
  };
  const visit = (node: ts.Node) => {
    if (ts.isTryStatement(node) && node.catchClause && awaits(node.tryBlock)) {
      if (!letsSupersededThrough.test(node.catchClause.block.getText(file))) note(node.catchClause);
    }
    if (
      ts.isCallExpression(node) &&
      ts.isPropertyAccessExpression(node.expression) &&
      node.expression.name.text === "catch" &&
      !answersNothing(node.arguments[0])
    ) {
      note(node);
    }
    ts.forEachChild(node, visit);
  };
  visit(file);
  return found;
}

describe("no catch turns Superseded into an ordinary value", () => {
  it("in the request functions and the actions", () => {
    const files = scanned.flatMap((folder) => sources(join(root, folder)));
    expect(files.length).toBeGreaterThan(50);
    expect(files.flatMap((path) => swallowingCatches(path))).toEqual([]);
  });

  it("finds the forms it forbids, and lets the others be", () => {
    const probe = `
      async function swallows() {
        try { await request(); } catch { return false; }
        try { await request(); } catch (error) { show(error); }
        const list = await request().catch(() => []);
        const text = await request().catch((error) => String(error));
      }
      async function letsThrough(ticket) {
        try { await request(); } catch (error) { if (isSuperseded(error)) throw error; return false; }
        try { await request(); } catch (error) { if (ticket.current) show(error); }
        try { parse(); } catch { return null; }
        const answer = await otherwise(request(), () => []);
        void request().catch(() => undefined);
      }`;
    expect(swallowingCatches(join(root, "probe.ts"), probe).map((line) => line.replace(/^[^:]+:\d+: /, ""))).toEqual([
      "catch { return false; }",
      "catch (error) { show(error); }",
      "request().catch(() => [])",
      "request().catch((error) => String(error))",
    ]);
  });
});
