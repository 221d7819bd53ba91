// Starts the stand-in core service on loopback: `PORT` picks the port (8787
// by default). `--state-file PATH` keeps the state over a restart in that
// SQLite database (what `make run` and `make core-service` pass), and
// `--import-state PATH` names the state file of an earlier version to import
// once; `--test-controls` serves the `/__test/` controls and keeps request
// details in the log (only the tests pass it).
import { parseArgs } from "node:util";
import { startCoreService } from "./server";

let flags: { "state-file"?: string; "import-state"?: string; "test-controls"?: boolean };
try {
  flags = parseArgs({
    options: {
      "state-file": { type: "string" },
      "import-state": { type: "string" },
      "test-controls": { type: "boolean" },
    },
    strict: true,
  }).values;
} catch (error) {
  console.error(`core-service: ${(error as Error).message}`);
  process.exit(2);
}

const port = Number.parseInt(process.env.PORT ?? "8787", 10);
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error(`core-service: invalid PORT ${process.env.PORT}`);
  process.exit(2);
}

// A fault outside a request must not take the service down for the others.
process.on("uncaughtException", (error) => console.error("core-service: uncaught", error));
process.on("unhandledRejection", (error) => console.error("core-service: unhandled", error));

const testControls = flags["test-controls"] ?? false;
startCoreService({
  port,
  announce: (text) => console.log(`core-service: ${text}`),
  testControls,
  requestLog: { detail: testControls },
  stateFile: flags["state-file"],
  legacyStateFile: flags["import-state"],
}).then(
  (service) => {
    if (flags["state-file"]) console.log(`core-service: state kept in ${flags["state-file"]}`);
    console.log(`core-service: listening on ${service.url}`);
    const stop = () => void service.close().then(() => process.exit(0));
    process.on("SIGINT", stop);
    process.on("SIGTERM", stop);
  },
  (error: Error) => {
    console.error(`core-service: cannot start: ${error.message}`);
    process.exit(1);
  },
);
