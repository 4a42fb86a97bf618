import type { CSSProperties, ReactNode, SVGProps } from "react";

// Line icons: inline drawings coloured by the current text colour or by
// --iconClr, so hover and state styles recolour them. Stroke settings sit on
// the svg element itself, where a style sheet rule can still override them
// (the finish step thins the check mark and the cross).

interface SizeProps {
  size?: number;
}

type SvgAttrs = SVGProps<SVGSVGElement>;

function LineIcon({ canvas, size, children, ...rest }: SvgAttrs & { canvas: number; size: number; children: ReactNode }) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      viewBox={`0 0 ${canvas} ${canvas}`}
      width={size}
      height={size}
      aria-hidden="true"
      focusable="false"
      {...rest}
    >
      {children}
    </svg>
  );
}

const stroked = (width: number): SvgAttrs => ({
  fill: "none",
  stroke: "currentColor",
  strokeWidth: width,
  strokeLinecap: "round",
  strokeLinejoin: "round",
});

const iconColourFill: CSSProperties = { fill: "var(--iconClr)", flexShrink: 0 };

export function CheckIcon({ size = 12 }: SizeProps) {
  return (
    <LineIcon canvas={24} size={size} {...stroked(3)}>
      <path d="M5 12.5l4.5 4.5L19 7.5" />
    </LineIcon>
  );
}

export function DashIcon({ size = 12 }: SizeProps) {
  return (
    <LineIcon canvas={24} size={size} {...stroked(3)}>
      <path d="M6 12h12" />
    </LineIcon>
  );
}

export function MoreIcon() {
  return (
    <LineIcon canvas={20} size={20} fill="currentColor">
      <circle cx="10" cy="4.5" r="1.6" />
      <circle cx="10" cy="10" r="1.6" />
      <circle cx="10" cy="15.5" r="1.6" />
    </LineIcon>
  );
}

export function CloseIcon() {
  return (
    <LineIcon canvas={20} size={20} style={iconColourFill}>
      <path d="M5.7 4.64L10 8.94l4.3-4.3 1.06 1.06L11.06 10l4.3 4.3-1.06 1.06L10 11.06l-4.3 4.3-1.06-1.06L8.94 10l-4.3-4.3z" />
    </LineIcon>
  );
}

export function OpenInBrowserIcon() {
  return (
    <LineIcon canvas={20} size={20} style={iconColourFill}>
      <path d="M4 4h6v1.5H5.5v9h9V10H16v6H4z" />
      <path d="M12 3h5v5h-1.5V5.56l-5.72 5.72-1.06-1.06 5.72-5.72H12z" />
    </LineIcon>
  );
}

export function CheckUpdatesIcon() {
  return (
    <LineIcon canvas={20} size={20} style={iconColourFill}>
      <path d="M3.66 7.69A6.75 6.75 0 0 1 13.87 4.47L14.93 2.96L15.35 7.28L11.95 7.21L13.01 5.7A5.25 5.25 0 0 0 5.07 8.2Z" />
      <path d="M16.34 12.31A6.75 6.75 0 0 1 6.13 15.53L5.07 17.04L4.65 12.72L8.05 12.79L6.99 14.3A5.25 5.25 0 0 0 14.93 11.8Z" />
    </LineIcon>
  );
}

export function UninstallIcon() {
  return (
    <LineIcon canvas={20} size={20} style={iconColourFill}>
      <path d="M7.5 3h5v2H16v1.5H4V5h3.5z" />
      <path d="M5.5 7.5H7v8h6v-8h1.5V17h-9z" />
      <path d="M8.4 9h1.2v5H8.4zM10.4 9h1.2v5h-1.2z" />
    </LineIcon>
  );
}

export function CircleCheckIcon({ size = 16 }: SizeProps) {
  return (
    <LineIcon canvas={20} size={size} {...stroked(1.6)}>
      <circle cx="10" cy="10" r="7.25" />
      <path d="M6.9 10.2l2.1 2.1 4.1-4.3" />
    </LineIcon>
  );
}

export function CrossIcon({ size = 14 }: SizeProps) {
  return (
    <LineIcon canvas={20} size={size} {...stroked(1.8)}>
      <path d="M5.5 5.5l9 9M14.5 5.5l-9 9" />
    </LineIcon>
  );
}

export function FolderIcon({ size = 15 }: SizeProps) {
  return (
    <LineIcon canvas={20} size={size} {...stroked(1.5)}>
      <path d="M2.75 5.5A1.5 1.5 0 0 1 4.25 4h3.4l1.6 1.75h6.5a1.5 1.5 0 0 1 1.5 1.5v7.25a1.5 1.5 0 0 1-1.5 1.5H4.25a1.5 1.5 0 0 1-1.5-1.5z" />
    </LineIcon>
  );
}

/** A pale ring with a blue quarter arc; the style sheet's "spinner" class turns it. */
export function Spinner({ size = 18 }: SizeProps) {
  return (
    <LineIcon canvas={20} size={size} className="spinner" fill="none" strokeWidth={2.5}>
      <circle cx="10" cy="10" r="8" style={{ stroke: "var(--border-strong)" }} />
      <path d="M10 2a8 8 0 0 1 8 8" strokeLinecap="round" style={{ stroke: "var(--blue)" }} />
    </LineIcon>
  );
}
