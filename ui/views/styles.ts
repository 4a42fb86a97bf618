// Inline layout the style sheet leaves to the views. Kept as constants: one
// object each, so re-rendering views never has React compare fresh ones.
import type { CSSProperties } from "react";

const column = (gap: number): CSSProperties => ({
  display: "flex",
  flexDirection: "column",
  gap,
  flex: "1 1 auto",
  minHeight: 0,
});

/** Screens and lists that fill the content area, by their gap. */
export const HOME_COLUMN = column(14);
export const WIZARD_COLUMN = column(12);
export const LOADING_COLUMN = column(16);
export const SKELETON_CARDS = column(12);
export const INSTALL_ROWS: CSSProperties = { ...column(12), overflowY: "auto" };

/** A row with its two ends pushed apart. */
export const ROW_APART: CSSProperties = { display: "flex", alignItems: "center", justifyContent: "space-between" };
export const ROW_START: CSSProperties = { alignSelf: "flex-start" };
/** A paragraph spaced only by the gap of its column. */
export const NO_MARGIN: CSSProperties = { margin: 0 };
/** Secondary texts in 12.5-pixel type. */
export const SMALL: CSSProperties = { fontSize: 12.5 };
