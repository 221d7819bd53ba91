// @vitest-environment happy-dom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { WindowedList } from "./WindowedList";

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

const idOf = (name: string) => name;

function show(items: string[]) {
  act(() =>
    root.render(
      // a dialog's list: it scrolls only once its rows pass the maximum height, and measures nothing while empty
      <div style={{ maxHeight: "20rem", overflowY: "auto" }}>
        <WindowedList as="ul" items={items} keyOf={idOf} estimate={40} render={(name) => <li>{name}</li>} />
      </div>,
    ),
  );
}

const shownRows = () => Array.from(container.querySelectorAll("li"), (row) => row.textContent);

describe("a windowed list", () => {
  it("in a scroller sized by its content, shows the rows that arrive after it opened empty", async () => {
    show([]);
    expect(shownRows()).toEqual([]);
    show(["ana desk", "bea desk"]);
    await act(async () => undefined);
    expect(shownRows()).toEqual(["ana desk", "bea desk"]);
  });
});
