/** A complete SVG document as a data address, the form image elements accept under the page's policy. */
export function svgDataUrl(svg: string): string {
  return `data:image/svg+xml,${encodeURIComponent(svg)}`;
}
