import { describe, expect, it } from "vitest";
import { exportFailureText } from "./hostIntegration";

describe("exportFailureText", () => {
  it.each([
    ["No space left on device", "No space left on device"],
    ["", "Error"],
    ["   ", "Error"],
    [null, "Error"],
    [{ message: "x" }, "Error"],
  ])("shows %j as %j", (payload, shown) => {
    expect(exportFailureText(payload)).toBe(shown);
  });
});
