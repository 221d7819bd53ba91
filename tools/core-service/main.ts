// Starts the stand-in core service on loopback: `PORT` picks the port (8787
// by default).
import { startCoreService } from "./server";

const port = Number.parseInt(process.env.PORT ?? "8787", 10);
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error(`core-service: invalid PORT ${process.env.PORT}`);
  process.exit(2);
}

// A fault outside a request must not take the service down for the others.
process.on("uncaughtException", (error) => console.error("core-service: uncaught", error));
process.on("unhandledRejection", (error) => console.error("core-service: unhandled", error));

startCoreService({ port, announce: (text) => console.log(`core-service: ${text}`) }).then(
  (service) => {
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
