// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { createStore } from "./store-core";

describe("the store core", () => {
  it("tells its listeners of a merge that changes a field, and keeps the record for one that changes none", () => {
    const nested = { n: 1 };
    const store = createStore({ a: 1, b: nested });
    const listener = vi.fn();
    store.subscribe(listener);
    const before = store.getState();
    for (const update of [{ a: 1 }, { b: nested }, {}, () => ({ a: 1, b: nested }), () => null]) store.setState(update);
    expect(listener).not.toHaveBeenCalled();
    expect(store.getState()).toBe(before);
    // A new nested record is a change, even with the same content: views compare by identity.
    store.setState({ b: { n: 1 } });
    store.setState((state) => ({ a: state.a + 1 }));
    expect(listener).toHaveBeenCalledTimes(2);
    expect(store.getState()).toEqual({ a: 2, b: { n: 1 } });
  });

  it("stops telling a listener once it unsubscribes", () => {
    const store = createStore({ a: 1 });
    const listener = vi.fn();
    const unsubscribe = store.subscribe(listener);
    unsubscribe();
    store.setState({ a: 2 });
    expect(listener).not.toHaveBeenCalled();
  });
});
