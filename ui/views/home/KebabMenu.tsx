import { useEffect, useId, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { MoreIcon } from "../../icons";
import { useInstallerSelector } from "../../state";
import { Renewing } from "../frame/Renewing";
import { MENU_WIDTH, menuPosition, type MenuPosition } from "./menu-position";

export interface KebabItem {
  key: string;
  label: string;
  icon?: ReactNode;
  separatorBefore?: boolean;
  className?: string;
  onSelect: () => void;
}

/** Which item takes the focus when the menu opens. */
type Entry = "first" | "last";

interface OpenMenu {
  position: MenuPosition;
  entry: Entry;
}

const focusQuietly = (element: HTMLElement | null | undefined) => element?.focus({ preventScroll: true });

/**
 * An app's "More options" menu (its button named after the app), a menu button: Enter, Space or Arrow Down on
 * the button opens it on its first item (Arrow Up on its last); arrows move
 * round the items, Home and End jump; Escape or choosing an item closes it and
 * returns the focus to the button, and Tab closes it and goes on from the
 * button. The open menu lives at the end of the body with fixed positioning,
 * so the scrolling card list cannot clip it; any press outside, a resize or
 * any scroll closes it too.
 */
export function KebabMenu({ items, label }: { items: readonly KebabItem[]; label: string }) {
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const triggerRef = useRef<HTMLButtonElement | null>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const menuId = useId();
  const triggerId = useId();
  const open = menu !== null;

  // A dialog opening closes the menu: nothing stays open above or behind a dialog.
  const dialog = useInstallerSelector((state) => state.dialog);
  useEffect(() => {
    if (dialog) setMenu(null);
  }, [dialog]);

  const itemElements = () => Array.from(menuRef.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? []);

  const close = (focusTrigger: boolean) => {
    setMenu(null);
    if (focusTrigger) focusQuietly(triggerRef.current);
  };

  useEffect(() => {
    if (!menu) return;
    const elements = itemElements();
    focusQuietly(menu.entry === "first" ? elements[0] : elements[elements.length - 1]);
  }, [menu]);

  useEffect(() => {
    if (!open) return;
    const dismiss = () => setMenu(null);
    const onMouseDown = (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (target && (triggerRef.current?.contains(target) || menuRef.current?.contains(target))) return;
      dismiss();
    };
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape") return;
      const inside = menuRef.current?.contains(document.activeElement) ?? false;
      setMenu(null);
      if (inside) focusQuietly(triggerRef.current);
    };
    document.addEventListener("mousedown", onMouseDown);
    document.addEventListener("keydown", onKeyDown);
    window.addEventListener("resize", dismiss);
    // Capture, because scroll events of elements do not bubble.
    window.addEventListener("scroll", dismiss, true);
    return () => {
      document.removeEventListener("mousedown", onMouseDown);
      document.removeEventListener("keydown", onKeyDown);
      window.removeEventListener("resize", dismiss);
      window.removeEventListener("scroll", dismiss, true);
    };
  }, [open]);

  const openAt = (entry: Entry) => {
    const trigger = triggerRef.current;
    if (!trigger) return;
    setMenu({ position: menuPosition(trigger.getBoundingClientRect(), window.innerWidth, window.innerHeight), entry });
  };

  // A click comes from the mouse, Enter or Space.
  const onTriggerClick = () => (open ? close(false) : openAt("first"));

  const onTriggerKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    event.preventDefault();
    openAt(event.key === "ArrowDown" ? "first" : "last");
  };

  const onMenuKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Tab") {
      // Focus goes back to the button before the key takes effect, so Tab
      // (or Shift+Tab) moves on from where the menu was opened.
      close(true);
      return;
    }
    const elements = itemElements();
    const current = elements.indexOf(document.activeElement as HTMLElement);
    const last = elements.length - 1;
    const next: Record<string, number> = {
      ArrowDown: current < last ? current + 1 : 0,
      ArrowUp: current > 0 ? current - 1 : last,
      Home: 0,
      End: last,
    };
    if (!(event.key in next)) return;
    event.preventDefault();
    focusQuietly(elements[next[event.key] ?? 0]);
  };

  return (
    <>
      {/* No aria-haspopup: WebKitGTK makes such a button a combo box without
          its expanded state. And it passes on no change of aria-expanded, so
          the button is drawn anew as the menu opens and closes. */}
      <Renewing name={`${label}:${open ? "open" : "closed"}`}>
        {(ref) => (
          <button
            ref={(element) => {
              ref(element);
              triggerRef.current = element;
            }}
            id={triggerId}
            type="button"
            className="btn btn-icon"
            aria-expanded={open}
            aria-controls={open ? menuId : undefined}
            aria-label={label}
            onClick={onTriggerClick}
            onKeyDown={onTriggerKeyDown}
          >
            <MoreIcon />
          </button>
        )}
      </Renewing>
      {menu &&
        createPortal(
          <div
            ref={menuRef}
            id={menuId}
            className="kebab-menu"
            role="menu"
            aria-labelledby={triggerId}
            style={{ position: "fixed", minWidth: MENU_WIDTH, ...menu.position }}
            onKeyDown={onMenuKeyDown}
          >
            {items.map((item) => {
              let className = "kebab-item";
              if (item.separatorBefore) className += " sep";
              if (item.className) className += ` ${item.className}`;
              return (
                <button
                  key={item.key}
                  type="button"
                  role="menuitem"
                  tabIndex={-1}
                  className={className}
                  onClick={() => {
                    // The button has the focus again before the action can open a dialog from it.
                    close(true);
                    item.onSelect();
                  }}
                >
                  <span className="kebab-item-icon" aria-hidden="true">
                    {item.icon}
                  </span>
                  {item.label}
                </button>
              );
            })}
          </div>,
          document.body,
        )}
    </>
  );
}
