import { svgDataUrl } from "./svgData";

// One line drawing per app of the suite, on a transparent 32 x 32 canvas,
// looked up by app id. Plain strings without React, so that the page's first
// module can hand them to the web view before the views are evaluated.

const BLUE = "#226DB4";
const GREEN = "#089949";
const RED = "#E42527";

const line = (colour: string, body: string) =>
  svgDataUrl(
    `<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32" fill="none" ` +
      `stroke="${colour}" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">${body}</svg>`,
  );

export const appIconUrls: Readonly<Record<string, string>> = {
  // A page with three lines of text and a triangle pointing in from its right edge.
  scribo: line(
    BLUE,
    `<rect x="6" y="3" width="20" height="26" rx="3"/><path d="M10 10h9M10 16h7M10 22h9"/><path d="M26 12.5L21.5 16 26 19.5z"/>`,
  ),
  // A table: a rounded square cut into cells by a cross, a triangle in its lower right corner.
  tabulo: line(
    GREEN,
    `<rect x="4" y="4" width="24" height="24" rx="4"/><path d="M16 4v24M4 16h24"/><path d="M25 20.5V25h-4.5z"/>`,
  ),
  // A slide between two long rules, with a play triangle in the middle.
  vistro: line(
    RED,
    `<path d="M2 5h28M2 27h28"/><rect x="5" y="8.5" width="22" height="15" rx="2"/><path d="M13.5 12.5v7l6-3.5z"/>`,
  ),
  // A page with a folded corner and "PDF" underlined, a pencil across its lower right corner.
  pagino: svgDataUrl(
    `<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32" fill="none" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">` +
      `<path d="M20 3H9a3 3 0 0 0-3 3v20a3 3 0 0 0 3 3h10M20 3l6 6v7M20 3v6h6" stroke="${RED}"/>` +
      `<path d="M9.5 19v-6h1.8a1.6 1.6 0 0 1 0 3.2H9.5M14 19v-6h1.2a3 3 0 0 1 0 6zM19.5 19v-6h3M19.5 16h2.3M9.5 22h12" stroke="${RED}" stroke-width="1.6"/>` +
      `<path d="M19.5 30l.7-3.3 7.6-7.6a1.65 1.65 0 0 1 2.35 2.35l-7.6 7.6zM26.4 20.5l2.3 2.3" stroke="${BLUE}" fill="#fff"/>` +
      `</svg>`,
  ),
};
