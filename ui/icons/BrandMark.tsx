import { brandMarkShapes } from "./brandMark.generated";

/** The suite's mark: three interlocking rounded triangles, green, red and blue. */
export function BrandMark({ size = 34 }: { size?: number }) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      viewBox="0 0 40 40"
      width={size}
      height={size}
      aria-hidden="true"
      focusable="false"
    >
      {brandMarkShapes.map((shape, index) => (
        <path key={index} fill={shape.fill} fillRule="evenodd" d={shape.d} />
      ))}
    </svg>
  );
}
