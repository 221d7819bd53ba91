// @vitest-environment happy-dom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ConfirmDialog } from "./ConfirmDialog";
import { createDialogStack, escapeFromHost } from "./escapeClose";
import { textsFor } from "./texts";
import { DialogFrame } from "./ui";

const texts = textsFor("en");
let container: HTMLElement;
let root: Root;

beforeEach(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

function press(key: string, init: KeyboardEventInit = {}) {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
  act(() => void window.dispatchEvent(event));
  return event;
}

function show(confirmOpen: boolean, handlers: { closeFrame: () => void; cancel: () => void; confirm: () => void }) {
  act(() =>
    root.render(
      <>
        <DialogFrame titleId="t" icon={null} title="Contacts" closeLabel="Close" onClose={handlers.closeFrame}>
          <input data-testid="field" />
        </DialogFrame>
        <ConfirmDialog
          pending={confirmOpen ? { title: "Delete", message: "Sure?", onConfirm: async () => undefined } : null}
          texts={texts}
          onCancel={handlers.cancel}
          onConfirm={handlers.confirm}
        />
      </>,
    ),
  );
}

describe("Escape closes the dialog on top", () => {
  it("cancels a confirmation over a dialog first, then closes the dialog; other keys do nothing", () => {
    const handlers = { closeFrame: vi.fn(), cancel: vi.fn(), confirm: vi.fn() };
    show(true, handlers);
    press("Enter");
    expect(press("Escape").defaultPrevented).toBe(true);
    expect(handlers.cancel).toHaveBeenCalledOnce();
    expect(handlers.confirm).not.toHaveBeenCalled();
    expect(handlers.closeFrame).not.toHaveBeenCalled();

    show(false, handlers);
    press("Escape");
    expect(handlers.closeFrame).toHaveBeenCalledOnce();
    expect(handlers.cancel).toHaveBeenCalledOnce();
  });

  it.each([
    ["while text is being composed", { isComposing: true }, false],
    ["that a field already used", {}, true],
  ])("leaves the dialog open on an Escape %s", (_name, init, fieldUsesIt) => {
    const handlers = { closeFrame: vi.fn(), cancel: vi.fn(), confirm: vi.fn() };
    show(false, handlers);
    const field = container.querySelector("input") as HTMLInputElement;
    const used = (event: Event) => event.preventDefault();
    if (fieldUsesIt) field.addEventListener("keydown", used);
    act(
      () =>
        void field.dispatchEvent(
          new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true, ...init }),
        ),
    );
    expect(handlers.closeFrame).not.toHaveBeenCalled();
  });

  it("stops listening once every dialog is gone", () => {
    const handlers = { closeFrame: vi.fn(), cancel: vi.fn(), confirm: vi.fn() };
    show(false, handlers);
    act(() => root.render(<></>));
    press("Escape");
    expect(handlers.closeFrame).not.toHaveBeenCalled();
  });
});

describe("Escape passed on by the host", () => {
  it.each([
    ["a frame has the focus", "IFRAME", 1],
    ["a field has the focus (the page heard the key itself)", "INPUT", 0],
    ["nothing has the focus", null, 0],
  ])("closes the dialog on top only when %s", (_name, tagName, closes) => {
    const stack = createDialogStack();
    const under = vi.fn();
    const top = vi.fn();
    stack.push(under);
    stack.push(top);
    escapeFromHost({ activeElement: tagName === null ? null : ({ tagName } as Element) }, stack);
    expect(top).toHaveBeenCalledTimes(closes);
    expect(under).not.toHaveBeenCalled();
  });
});
