import { describe, expect, it } from "vitest";
import { termsDocument, termsDocuments } from "./terms";

const english = termsDocuments.en ?? "";
const parsed = new DOMParser().parseFromString(english, "text/html");

describe("terms document", () => {
  it("is one complete HTML document with its own head, title and style rules", () => {
    expect(english.trimStart().toLowerCase().startsWith("<!doctype html>")).toBe(true);
    expect(parsed.documentElement.lang).toBe("en");
    expect(parsed.head.querySelector("meta[charset]")).not.toBeNull();
    expect(parsed.title.length).toBeGreaterThan(0);
    expect(parsed.head.querySelectorAll("style")).toHaveLength(1);
    expect(parsed.body.querySelectorAll("h3").length).toBeGreaterThan(5);
  });

  it("has two links to web pages and nothing that runs or loads", () => {
    const links = [...parsed.querySelectorAll("a")].map((a) => a.getAttribute("href") ?? "");
    expect(links).toHaveLength(2);
    for (const href of links) expect(href).toMatch(/^https:\/\/[^\s"]+$/);
    expect(parsed.querySelectorAll("script, img, picture, svg, iframe, object, embed, link, video, audio")).toHaveLength(0);
    const handlers = [...parsed.querySelectorAll("*")].flatMap((el) => el.getAttributeNames().filter((n) => n.startsWith("on")));
    expect(handlers).toEqual([]);
    expect(english).not.toMatch(/url\(|@import|javascript:/i);
  });

  it("names the page's font families and styles nothing outside its own wrapper", () => {
    const css = parsed.head.querySelector("style")?.textContent ?? "";
    for (const family of ["Roboto", "Arimo", "Kelo_Tarin_Regular", "Kelo_Tarin_Medium"]) expect(css).toContain(`"${family}"`);
    const selectors = [...css.replace(/\/\*[\s\S]*?\*\//g, "").matchAll(/([^{}]+)\{/g)].flatMap(([, list = ""]) =>
      list.split(",").map((s) => s.trim()),
    );
    expect(selectors.length).toBeGreaterThan(0);
    for (const selector of selectors) expect(selector).toMatch(/^\.kelo-terms\b/);
    expect(parsed.body.querySelector(".kelo-terms")).not.toBeNull();
  });

  it("is looked up by language code, English for every language without its own", () => {
    for (const code of ["en", "ta", "xx", "", "constructor"]) expect(termsDocument(code)).toBe(english);
  });
});
