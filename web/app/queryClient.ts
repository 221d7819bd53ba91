import { QueryClient } from "@tanstack/react-query";
import { isSuperseded } from "../foundation/generations";

const defaultRetries = 3;

/**
 * The page's one query cache, with the cache's own defaults, except that a fetch a lock or a session end aborted is
 * not tried again: it belonged to the generation that ended.
 */
export const appQueryClient = new QueryClient({
  defaultOptions: { queries: { retry: (failures, error) => !isSuperseded(error) && failures < defaultRetries } },
});
