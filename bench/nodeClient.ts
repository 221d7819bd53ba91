// What the client's modules expect of the web build, given under Node. Import this before any of
// them. The core's address is a build constant; the runners that reach a core set the client's
// address themselves. The file worker is bundled into the script by the web build (an import with
// the `?worker&inline` suffix); Node has no Worker, so the client runs its file work on the calling
// thread there and such an import resolves to a worker class that is never made.
import { register } from "node:module";

Object.assign(globalThis, { __CORE_BASE_URL__: "http://127.0.0.1" });

const hooks = `
const stand = "data:text/javascript," + encodeURIComponent(
  "export default class { constructor() { throw new Error('no workers under Node'); } }");
export async function resolve(specifier, context, next) {
  if (specifier.endsWith("?worker&inline")) return { url: stand, shortCircuit: true };
  return next(specifier, context);
}`;
register(`data:text/javascript,${encodeURIComponent(hooks)}`);
