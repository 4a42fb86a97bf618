import { useEffect, useLayoutEffect, useRef, type MouseEvent, type ReactNode } from "react";
import { useI18n } from "../../i18n";
import { CloseIcon } from "../../icons";
import { FOCUS_FALLBACK, FOCUS_HOME, focusScreen } from "../frame/ScreenFocus";

export const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]), select, textarea, [tabindex]:not([tabindex="-1"])';

export interface ModalDialogProps {
  /** Without it the dialog cannot be dismissed: no close button, Escape and the overlay do nothing. */
  onClose?: () => void;
  labelledBy: string;
  /** The id of the dialog's message, read out with its title. */
  describedBy?: string;
  children: ReactNode;
}

// The control that a closing dialog hands the focus back to, kept here for a
// moment so that a dialog replacing it takes it over.
let returnTarget: HTMLElement | null = null;

/**
 * Back to the opener if it is still on the page and can take the focus; when
 * it went with the change, to the place its view marked in the part of the
 * screen that held it (a card's name), or to where that view put the focus
 * already; else to the screen's heading.
 */
function giveBack(opener: HTMLElement | null, home: HTMLElement | null) {
  if (document.querySelector('[role="dialog"][aria-modal="true"]')) return;
  // A control drawn anew meanwhile (a menu's button as its menu closed) keeps its id.
  const target = opener && !opener.isConnected && opener.id ? document.getElementById(opener.id) : opener;
  if (target?.isConnected) target.focus();
  if (target && document.activeElement === target) return;
  const fallback = home?.isConnected ? home.querySelector<HTMLElement>(`[${FOCUS_FALLBACK}]`) : null;
  fallback?.focus();
  if (fallback && document.activeElement === fallback) return;
  const active = document.activeElement;
  if (active !== null && active !== document.body) return;
  focusScreen();
}

/** A dialog opens on its safe choice, the one marked with this attribute, else on its first control. */
export const INITIAL_FOCUS = "data-initial-focus";

/**
 * The frame of every dialog: the overlay, the box, the close button, and
 * focus kept inside the box while it shows and handed back when it goes.
 */
export function ModalDialog({ onClose, labelledBy, describedBy, children }: ModalDialogProps) {
  const { t } = useI18n();
  const boxRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useLayoutEffect(() => {
    const active = document.activeElement;
    const opener = active instanceof HTMLElement && active !== document.body ? active : returnTarget;
    const home = opener?.closest<HTMLElement>(`[${FOCUS_HOME}]`) ?? null;
    returnTarget = null;
    const box = boxRef.current;
    (box?.querySelector<HTMLElement>(`[${INITIAL_FOCUS}]`) ?? box?.querySelector<HTMLElement>(FOCUSABLE))?.focus();
    return () => {
      returnTarget = opener;
      // Once the whole change is on the page: the same change may remove the
      // opener, show another screen or open another dialog.
      queueMicrotask(() => {
        if (returnTarget !== opener) return;
        returnTarget = null;
        giveBack(opener, home);
      });
    };
  }, []);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        closeRef.current?.();
        return;
      }
      if (event.key !== "Tab" || !boxRef.current) return;
      const focusable = Array.from(boxRef.current.querySelectorAll<HTMLElement>(FOCUSABLE));
      const first = focusable[0];
      const last = focusable[focusable.length - 1];
      if (!first || !last) return;
      if (event.shiftKey && document.activeElement === first) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && document.activeElement === last) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, []);

  // Only a press on the dimmed overlay itself dismisses, never one inside the
  // box; and a press on either never drops the focus to the page's body: it
  // stays where it was, or on the box for a press on its text.
  const onOverlayMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return;
    event.preventDefault();
    closeRef.current?.();
  };

  return (
    <div className="overlay" onMouseDown={onOverlayMouseDown}>
      <div ref={boxRef} className="dialog" role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        aria-describedby={describedBy}
        tabIndex={-1}
      >
        {onClose && (
          <button
            type="button"
            className="btn btn-icon dialog-close"
            aria-label={t("dialog.close")}
            title={t("dialog.close")}
            onClick={onClose}
          >
            <CloseIcon />
          </button>
        )}
        {children}
      </div>
    </div>
  );
}
