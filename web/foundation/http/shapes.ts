// The core service's answers are checked where they enter: each record leaves the request function
// in its typed form, so no screen meets a number where it expects a text. A member of the wrong
// type reads as absent (or as the value the record gives for absent); a record without its id, or
// that is no object at all, is dropped from its list. Members a record does not name pass through
// untouched, for the crypto vault to judge.
import * as v from "valibot";
import { member } from "./answers";
import { isSafeId } from "./ids";
import { visibleText } from "../visibleText";

/** A schema whose output is the given type. */
export type Shape<T> = v.GenericSchema<unknown, T>;

/** A text member; anything else reads as absent. */
export const text = v.fallback(v.optional(v.string()), undefined);

/** A name that comes from others, shown as stored: direction controls and invisible characters are dropped. */
export const nameText = v.fallback(v.optional(v.pipe(v.string(), v.transform(visibleText))), undefined);

/** A member in a fixed set of texts; anything else reads as absent. */
export const oneOf = <const T extends readonly string[]>(options: T) =>
  v.fallback(v.optional(v.picklist(options)), undefined);

/** An id: a text, or a number as its decimal text, that names one resource (ids.ts). */
export const id = v.pipe(v.union([v.string(), v.pipe(v.number(), v.finite(), v.transform(String))]), v.check(isSafeId));

/** An id member that may be absent; anything else reads as absent. */
export const optionalId = v.fallback(v.optional(id), undefined);

/** An id member that may also be null (none). */
export const idOrNone = v.fallback(v.nullish(id), undefined);

/** A number member; anything else reads as absent. */
export const number = v.fallback(v.optional(v.pipe(v.number(), v.finite())), undefined);

/** A number member that counts as 0 when absent or not a number. */
export const count = v.fallback(v.pipe(v.number(), v.finite()), 0);

/** A true-or-false member; anything else reads as absent. */
export const flag = v.fallback(v.optional(v.boolean()), undefined);

/** A list of records: entries that do not fit are left out; a member that is no list is an empty list. */
export function listOf<T>(entry: Shape<T>): Shape<T[]> {
  return v.fallback(
    v.pipe(
      v.array(v.unknown()),
      v.transform((items) =>
        items.flatMap((item) => {
          const result = v.safeParse(entry, item);
          return result.success ? [result.output] : [];
        }),
      ),
    ),
    [],
  );
}

/** A record member that may be absent: one that does not fit reads as absent. */
export function optionalRecord<T>(entry: Shape<T>) {
  return v.fallback(v.optional(entry), undefined);
}

/** The answer's record in its typed form, or undefined when it does not fit. */
export function recordOf<T>(shape: Shape<T>, data: unknown): T | undefined {
  const result = v.safeParse(shape, data);
  return result.success ? result.output : undefined;
}

/** A list member of the answer, each entry in its typed form. */
export function listIn<T>(data: unknown, name: string, entry: Shape<T>): T[] {
  return v.parse(listOf(entry), member(data, name));
}

/** A record member of the answer, in its typed form, or undefined. */
export function recordIn<T>(data: unknown, name: string, shape: Shape<T>): T | undefined {
  return recordOf(shape, member(data, name));
}
