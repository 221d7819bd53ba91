import { describe, expect, it } from "vitest";
import { detailErrorText, hostErrorText, requestErrorText } from "./errorText";

const answered = (data: unknown) =>
  Object.assign(new Error("Request failed with status code 400"), { response: { data } });

describe("request failures as screens show them", () => {
  it.each([
    ["detail first", answered({ detail: "Credenziali non valide.", message: "m" }), "Credenziali non valide."],
    ["message without detail", answered({ message: "Email già registrata." }), "Email già registrata."],
    [
      "a list detail as its JSON text",
      answered({ detail: [{ loc: ["email"], msg: "<b>x</b>" }] }),
      '[{"loc":["email"],"msg":"<b>x</b>"}]',
    ],
    ["an empty detail is skipped", answered({ detail: "", message: "m" }), "m"],
    ["no body: the error's message", answered(undefined), "Request failed with status code 400"],
    ["nothing at all: the fallback", {}, "Errore durante il login"],
    ["a thrown text is not a message", "boom", "Errore durante il login"],
  ])("%s", (_name, error, shown) => {
    expect(requestErrorText(error, "Errore durante il login")).toBe(shown);
  });

  it.each([
    [answered({ detail: "Token scaduto." }), "Token scaduto."],
    [answered({ detail: { code: 7 } }), '{"code":7}'],
    [answered({ message: "ignored" }), "Invalid enrollment token."],
  ])("enrolment shows only detail before its own text", (error, shown) => {
    expect(detailErrorText(error, "Invalid enrollment token.")).toBe(shown);
  });

  it.each([
    ["PIN non configurato.", "PIN non configurato."],
    [new Error("bridge gone"), "bridge gone"],
    [{}, "Invalid PIN. Remaining attempts:"],
  ])("host failures show their own text", (error, shown) => {
    expect(hostErrorText(error, "Invalid PIN. Remaining attempts:")).toBe(shown);
  });
});
