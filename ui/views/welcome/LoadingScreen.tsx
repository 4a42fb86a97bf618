import { Suspense } from "react";
import { useI18n } from "../../i18n";
import { useInstaller } from "../../state";
import { SCREEN_FOCUS, useScreenArrival } from "../frame/ScreenFocus";
import { onDemand } from "../on-demand";
import { LOADING_COLUMN, SKELETON_CARDS } from "../styles";

export const loadingFailure = onDemand(() => import("./LoadingFailure").then((m) => m.LoadingFailure));

const block = (width: number | string, height: number) => (
  <div className="skeleton" style={{ width, height, flexShrink: 0 }} />
);

/** Stands in for the home screen until the catalogue arrives, or shows why it cannot. */
export function LoadingScreen() {
  const { loadingError } = useInstaller();
  // Each form is a screen of its own with no heading: its one region takes the focus.
  if (loadingError === null) return <LoadingSkeleton />;
  return (
    <Suspense fallback={null}>
      <loadingFailure.View error={loadingError} />
    </Suspense>
  );
}

function LoadingSkeleton() {
  const { t } = useI18n();
  const ref = useScreenArrival<HTMLDivElement>();
  return (
    <div
      ref={ref}
      tabIndex={-1}
      className={SCREEN_FOCUS}
      role="status"
      aria-busy="true"
      aria-label={t("loading.label")}
      style={LOADING_COLUMN}
    >
      <div className="header-row">
        {block(220, 40)}
        {block(84, 34)}
      </div>
      <div style={SKELETON_CARDS}>
        {block("100%", 84)}
        {block("100%", 84)}
        {block("100%", 84)}
        {block("100%", 84)}
      </div>
      <div style={{ display: "flex", gap: 12 }}>
        {block(160, 34)}
        {block(120, 34)}
      </div>
    </div>
  );
}
