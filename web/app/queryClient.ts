import { QueryClient } from "@tanstack/react-query";
import { isSuperseded } from "../foundation/generations";
import { isRefusedAnswer } from "../foundation/http/bodyReader";

const defaultRetries = 3;

/**
 * The page's one query cache, with the cache's own defaults, except that a fetch a lock or a session end aborted is
 * not tried again (it belonged to the generation that ended), nor one whose answer was over its cap (the next poll
 * asks again).
 */
export const appQueryClient = new QueryClient({
  defaultOptions: {
    queries: {
      retry: (failures, error) => !isSuperseded(error) && !isRefusedAnswer(error) && failures < defaultRetries,
    },
  },
});
