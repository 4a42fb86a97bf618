import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { fourApps, renderHome } from "../test-utils";
import { isAtEnd } from "./TermsStep";

// jsdom lays nothing out: the terms box reports the sizes a test gives it.
let metrics = { clientHeight: 0, scrollHeight: 0 };
const descriptors = ["clientHeight", "scrollHeight"] as const;
for (const name of descriptors) {
  Object.defineProperty(HTMLElement.prototype, name, {
    configurable: true,
    get(this: HTMLElement) {
      return this.classList.contains("terms-box") ? metrics[name] : 0;
    },
  });
}
afterEach(() => {
  metrics = { clientHeight: 0, scrollHeight: 0 };
});

async function openTerms(size: { clientHeight: number; scrollHeight: number }) {
  metrics = size;
  const page = await renderHome(fourApps(), { capabilities: ["install-dir"] });
  act(() => page.store.actions.beginInstall(["scribo"]));
  const box = document.querySelector(".terms-box") as HTMLElement;
  const scrollTo = (top: number) => {
    box.scrollTop = top;
    fireEvent.scroll(box);
  };
  return { ...page, box, scrollTo };
}

const agree = () => screen.getByRole("checkbox");

describe("reaching the end of the terms", () => {
  it.each([
    [{ scrollTop: 576, clientHeight: 400, scrollHeight: 1000 }, true],
    [{ scrollTop: 575, clientHeight: 400, scrollHeight: 1000 }, false],
    [{ scrollTop: 0, clientHeight: 400, scrollHeight: 424 }, true],
    [{ scrollTop: 0, clientHeight: 400, scrollHeight: 425 }, false],
  ])("%j counts as read to the end: %s", (box, expected) => {
    expect(isAtEnd(box)).toBe(expected);
  });

  it.each([
    [24, true],
    [25, false],
  ])("scrolling to %d pixels above the end enables the checkbox: %s", async (above, enabled) => {
    const { scrollTo } = await openTerms({ clientHeight: 400, scrollHeight: 1000 });
    expect(agree()).toBeDisabled();
    expect(screen.getByText("Please scroll to the end of the terms to continue.")).toBeInTheDocument();
    scrollTo(1000 - 400 - above);
    if (enabled) {
      expect(agree()).toBeEnabled();
      expect(screen.getByText("I have read and agree to the Terms and Conditions.")).toBeInTheDocument();
    } else {
      expect(agree()).toBeDisabled();
    }
  });

  it("enables the checkbox at once when the terms fit their box", async () => {
    await openTerms({ clientHeight: 400, scrollHeight: 420 });
    expect(agree()).toBeEnabled();
    expect(screen.getByRole("button", { name: "Continue" })).toBeDisabled();
  });

  it("shows the terms afresh after going on and back, keeping the agreement", async () => {
    const { user, scrollTo } = await openTerms({ clientHeight: 400, scrollHeight: 1000 });
    scrollTo(600);
    await user.click(agree());
    await user.click(screen.getByRole("button", { name: "Continue" }));
    expect(screen.getByRole("heading", { name: "Select Installation Location" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Go back" }));
    expect(agree()).toBeChecked();
    expect(agree()).toBeDisabled();
    expect(screen.getByRole("button", { name: "Continue" })).toBeEnabled();
  });
});

describe("links in the terms", () => {
  it.each([
    ["https://kelo.example/legal/privacy", true],
    ["HTTPS://kelo.example/legal/privacy", true],
    ["http://kelo.example/x", true],
    ["#section-2", false],
    ["mailto:legal@kelo.example", false],
  ])("a link to %s is opened outside the page: %s", async (href, outside) => {
    const { routines, box } = await openTerms({ clientHeight: 400, scrollHeight: 1000 });
    const link = within(box).getByRole("link", { name: "Kelo Office Privacy Policy" });
    link.setAttribute("href", href);
    // Read the outcome once the page has handled the click, then stop jsdom navigating.
    let prevented: boolean | undefined;
    const observe = (event: Event) => {
      prevented = event.defaultPrevented;
      event.preventDefault();
    };
    window.addEventListener("click", observe);
    link.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
    window.removeEventListener("click", observe);
    expect(prevented).toBe(outside);
    if (outside) expect(routines.openExternal).toHaveBeenCalledWith(href);
    else expect(routines.openExternal).not.toHaveBeenCalled();
  });
});
