// The stand-in as the tests start it: a free port, no console output, the
// `/__test/` controls and the full request log.
import { type CoreServiceOptions, startCoreService } from "../server";

export function startTestCoreService(options: CoreServiceOptions = {}) {
  return startCoreService({
    port: 0,
    announce: () => {},
    testControls: true,
    requestLog: { detail: true },
    ...options,
  });
}
