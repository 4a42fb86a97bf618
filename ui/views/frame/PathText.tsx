import { Fragment } from "react";

/** Pieces of a path: separators on their own, empty pieces dropped. */
export function pathPieces(path: string): string[] {
  return path.split(/([\\/])/).filter((piece) => piece !== "");
}

/** A path that wraps only after its separators. */
export function PathText({ path }: { path: string }) {
  const pieces = pathPieces(path);
  return (
    <>
      {pieces.map((piece, index) => (
        <Fragment key={index}>
          {piece}
          {(piece === "/" || piece === "\\") && index < pieces.length - 1 ? <wbr /> : null}
        </Fragment>
      ))}
    </>
  );
}
