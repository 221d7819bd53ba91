// The signed-in user as the core service describes it, in its typed form.
import * as v from "valibot";
import type { ServerUser } from "../coreClient";
import { optionalId, type Shape, text } from "./shapes";

export const serverUserShape: Shape<ServerUser> = v.looseObject({
  id: optionalId,
  email: text,
  first_name: text,
  last_name: text,
  full_name: text,
  nickname: text,
  role: text,
});
