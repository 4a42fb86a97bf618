import { svgDataUrl } from "./svgData";

// Colour icons: complete drawings with their own colours, shown as images
// from data addresses. The disc icons clip their drawing to their 16 x 16 square.

const BLUE = "#286CE5";
const TEAL = "#007991";
const RED = "#CC3929";

const doc = (canvas: number, body: string) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="${canvas}" height="${canvas}" viewBox="0 0 ${canvas} ${canvas}">${body}</svg>`;

const disc = (colour: string, sign: string) =>
  doc(
    16,
    `<defs><clipPath id="c"><rect width="16" height="16"/></clipPath></defs>` +
      `<g clip-path="url(#c)"><circle cx="8" cy="8" r="8" fill="${colour}"/>${sign}</g>`,
  );

const QUESTION_SIGN =
  `<path d="M6.1 6.2a1.95 1.95 0 1 1 2.75 1.78c-.52.24-.85.72-.85 1.3v.42" fill="none" stroke="#fff" stroke-width="1.6" stroke-linecap="round"/>` +
  `<circle cx="8" cy="11.9" r="1" fill="#fff"/>`;

export const colourIconUrls = {
  help: svgDataUrl(
    doc(
      20,
      `<circle cx="10" cy="10" r="7.75" fill="none" stroke="${BLUE}" stroke-width="1.5"/>` +
        `<path d="M7.8 7.9a2.25 2.25 0 1 1 3.2 2.04c-.6.28-1 .86-1 1.52v.44" fill="none" stroke="${BLUE}" stroke-width="1.5" stroke-linecap="round"/>` +
        `<circle cx="10" cy="14.2" r=".95" fill="${BLUE}"/>`,
    ),
  ),
  feedback: svgDataUrl(
    doc(
      20,
      `<path d="M4.5 2.75h11a2 2 0 0 1 2 2v7.5a2 2 0 0 1-2 2H8.5l-3.75 3v-3H4.5a2 2 0 0 1-2-2v-7.5a2 2 0 0 1 2-2z" fill="none" stroke="${BLUE}" stroke-width="1.5" stroke-linejoin="round"/>` +
        `<path d="M6.2 8.3h1.6v4H6.2z" fill="${BLUE}"/>` +
        `<path d="M8.6 12.3h3.9a1 1 0 0 0 .97-.76l.6-2.5a1 1 0 0 0-.97-1.24h-2.1l.36-1.62a.9.9 0 0 0-1.58-.77L8.6 8.1z" fill="${BLUE}"/>`,
    ),
  ),
  info: svgDataUrl(
    disc(TEAL, `<circle cx="8" cy="4.6" r="1.05" fill="#fff"/><rect x="7.15" y="6.6" width="1.7" height="5.4" rx=".85" fill="#fff"/>`),
  ),
  question: svgDataUrl(disc(TEAL, QUESTION_SIGN)),
  error: svgDataUrl(
    disc(RED, `<rect x="7.15" y="3.6" width="1.7" height="6" rx=".85" fill="#fff"/><circle cx="8" cy="11.9" r="1.05" fill="#fff"/>`),
  ),
} as const;

function ColourIcon({ src, size }: { src: string; size: number }) {
  return <img src={src} width={size} height={size} alt="" aria-hidden="true" />;
}

export const HelpIcon = () => <ColourIcon src={colourIconUrls.help} size={20} />;
export const FeedbackIcon = () => <ColourIcon src={colourIconUrls.feedback} size={20} />;
export const InfoIcon = () => <ColourIcon src={colourIconUrls.info} size={16} />;
export const QuestionIcon = () => <ColourIcon src={colourIconUrls.question} size={16} />;
/** The 16-unit drawing shown at 20 pixels, as the alerts use it. */
export const ErrorIcon = () => <ColourIcon src={colourIconUrls.error} size={20} />;
