import { useMemo } from "react";
import { useQueryClient } from "@tanstack/react-query";
import type { VaultStore } from "./vaultState";
import { realVaultServices } from "./realVaultServices";
import { pageStorage } from "./favourites";
import { createVaultActions } from "./vaultActions";

/** The vault's actions over the page's own requests and crypto vault. */
export function useVaultActions(store: VaultStore) {
  const queryClient = useQueryClient();
  return useMemo(() => createVaultActions(store, realVaultServices(queryClient), pageStorage()), [store, queryClient]);
}
