import { useI18n } from "../../i18n";
import { isSuccess } from "../../state";
import { CircleCheckIcon, CrossIcon } from "../../icons";

/** A per-app result: green with the circled check for a success, red with the cross otherwise. */
export function StatusTag({ status }: { status: string }) {
  const { t } = useI18n();
  const ok = isSuccess(status);
  return (
    <span className={ok ? "installed-tag" : "failed-tag"}>
      {ok ? <CircleCheckIcon /> : <CrossIcon />} {t(`status.${status}`)}
    </span>
  );
}
