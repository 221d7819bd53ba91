import { compiledCoreOrigin, startCoreRouter } from "./coreRouter";
import { testBuildDir } from "./app-harness";

/**
 * An HTTP proxy for the real window: the test build asks for the core service at its compiled-in address, and this
 * proxy hands every such request to the stand-in on the free port the test picked.
 */
export function startCoreForwarder(coreUrl: string): Promise<{ port: number; close(): Promise<void> }> {
  return startCoreRouter({ coreOrigin: compiledCoreOrigin(testBuildDir), standIn: coreUrl });
}
