// The client's file worker is bundled into its script by the web build (an import with the
// `?worker&inline` suffix). Node has no such build step and no Worker: the client runs its file work
// on the calling thread there, so such an import resolves to a worker class that is never made.
import { register } from "node:module";

const hooks = `
const stand = "data:text/javascript," + encodeURIComponent(
  "export default class { constructor() { throw new Error('no workers under Node'); } }");
export async function resolve(specifier, context, next) {
  if (specifier.endsWith("?worker&inline")) return { url: stand, shortCircuit: true };
  return next(specifier, context);
}`;
register(`data:text/javascript,${encodeURIComponent(hooks)}`);
