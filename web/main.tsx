import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import "./styles.css";
import { cryptoVault } from "./crypto";
import { exposeRegistryScan } from "./crypto/registryScan";
import { realMessagingServices } from "./messaging/realMessagingServices";
import { AppShell } from "./app/AppShell";
import { RenderBoundary, RenderFailure } from "./shared/RenderBoundary";
import { currentTexts } from "./shared/texts";
import { appQueryClient } from "./app/queryClient";
import { realPollFetchers, realServices } from "./app/realServices";

exposeRegistryScan();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      {/* Only a reload brings the root back, locked. Until then no lock trigger is left to run, so
          whatever the crypto vault holds decrypted is wiped at once. */}
      <RenderBoundary
        onFailure={() => cryptoVault.clearMemoryCache()}
        fallback={() => (
          <RenderFailure actionLabel={currentTexts().syncPqc} onAction={() => window.location.reload()} />
        )}
      >
        <QueryClientProvider client={appQueryClient}>
          <AppShell services={realServices} pollFetchers={realPollFetchers} messagingServices={realMessagingServices} />
        </QueryClientProvider>
      </RenderBoundary>
    </StrictMode>,
  );
}
