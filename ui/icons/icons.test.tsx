import { render } from "@testing-library/react";
import type { ComponentType } from "react";
import { describe, expect, it } from "vitest";
import {
  AppIcon,
  appIconUrls,
  BrandMark,
  CheckIcon,
  CheckUpdatesIcon,
  CircleCheckIcon,
  CloseIcon,
  colourIconUrls,
  CrossIcon,
  DashIcon,
  ErrorIcon,
  FeedbackIcon,
  FolderIcon,
  HelpIcon,
  InfoIcon,
  MoreIcon,
  OpenInBrowserIcon,
  QuestionIcon,
  Spinner,
  UninstallIcon,
} from "./index";

const PREFIX = "data:image/svg+xml,";

function parseDataUrl(url: string) {
  expect(url.startsWith(PREFIX)).toBe(true);
  const doc = new DOMParser().parseFromString(decodeURIComponent(url.slice(PREFIX.length)), "image/svg+xml");
  expect(doc.getElementsByTagName("parsererror")).toHaveLength(0);
  return doc.documentElement;
}

describe("AppIcon", () => {
  it.each(["scribo", "tabulo", "vistro", "pagino"])("shows the drawing of %s, hidden from assistive technology", (id) => {
    const { container } = render(<AppIcon id={id} />);
    const box = container.firstElementChild;
    expect(box).toHaveClass("app-icon");
    expect(box).toHaveAttribute("aria-hidden", "true");
    const img = box?.querySelector("img");
    expect(img).toHaveAttribute("src", appIconUrls[id]);
    expect(img).toHaveAttribute("alt", "");
  });

  it.each(["", "writer", "Scribo", "constructor"])("shows the square glyph for an unknown id %j", (id) => {
    const { container } = render(<AppIcon id={id} />);
    const box = container.firstElementChild;
    expect(box).toHaveClass("app-icon");
    expect(box?.querySelector("img")).toBeNull();
    expect(box).toHaveTextContent("▢");
  });
});

describe("colour icons and app icons", () => {
  it.each([
    ...Object.entries(colourIconUrls).map(([name, url]) => [name, url, name === "help" || name === "feedback" ? 20 : 16] as const),
    ...Object.entries(appIconUrls).map(([name, url]) => [name, url, 32] as const),
  ])("%s is a well-formed SVG document on its canvas", (_name, url, canvas) => {
    const svg = parseDataUrl(url);
    expect(svg.tagName).toBe("svg");
    expect(svg.getAttribute("viewBox")).toBe(`0 0 ${canvas} ${canvas}`);
  });
});

describe("every picture is hidden from assistive technology and drawn at its size", () => {
  const cases: [string, ComponentType<{ size?: number }>, number, boolean][] = [
    ["brand mark", BrandMark, 34, true],
    ["check mark", CheckIcon, 12, true],
    ["dash", DashIcon, 12, true],
    ["circled check mark", CircleCheckIcon, 16, true],
    ["cross", CrossIcon, 14, true],
    ["folder", FolderIcon, 15, true],
    ["spinner", Spinner, 18, true],
    ["more", MoreIcon, 20, false],
    ["close", CloseIcon, 20, false],
    ["open in browser", OpenInBrowserIcon, 20, false],
    ["check for updates", CheckUpdatesIcon, 20, false],
    ["uninstall", UninstallIcon, 20, false],
    ["help", HelpIcon, 20, false],
    ["feedback", FeedbackIcon, 20, false],
    ["information", InfoIcon, 16, false],
    ["question", QuestionIcon, 16, false],
    ["error", ErrorIcon, 20, false],
  ];
  it.each(cases)("%s", (_name, Icon, size, sized) => {
    const { container, rerender } = render(<Icon />);
    const element = container.firstElementChild;
    expect(element).toHaveAttribute("aria-hidden", "true");
    expect(element).toHaveAttribute("width", String(size));
    expect(element).toHaveAttribute("height", String(size));
    if (element?.tagName === "IMG") expect(element).toHaveAttribute("alt", "");
    if (sized) {
      rerender(<Icon size={40} />);
      expect(container.firstElementChild).toHaveAttribute("width", "40");
    }
  });

  it("the spinner carries the class that turns it", () => {
    const { container } = render(<Spinner size={14} />);
    expect(container.firstElementChild).toHaveClass("spinner");
  });
});
