import { appIconUrls } from "./appIconUrls";

export { appIconUrls };

/** The app's icon in a 44-pixel box (28 in the result list), or "▢" for an id without one. */
export function AppIcon({ id }: { id: string }) {
  const src = Object.prototype.hasOwnProperty.call(appIconUrls, id) ? appIconUrls[id] : undefined;
  return (
    <div className="app-icon" aria-hidden="true">
      {src !== undefined ? <img src={src} alt="" /> : <span>▢</span>}
    </div>
  );
}
