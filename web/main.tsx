import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import "./styles.css";
import { realMessagingServices } from "./messaging/realMessagingServices";
import { AppShell } from "./shell/AppShell";
import { appQueryClient } from "./shell/queryClient";
import { realPollFetchers, realServices } from "./shell/realServices";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <QueryClientProvider client={appQueryClient}>
        <AppShell services={realServices} pollFetchers={realPollFetchers} messagingServices={realMessagingServices} />
      </QueryClientProvider>
    </StrictMode>,
  );
}
