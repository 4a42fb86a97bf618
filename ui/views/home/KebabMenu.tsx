import { useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { MoreIcon } from "../../icons";
import { MENU_WIDTH, menuPlacement, type MenuPlacement } from "./placement";

export interface KebabItem {
  key: string;
  label: string;
  icon?: ReactNode;
  separatorBefore?: boolean;
  className?: string;
  onSelect: () => void;
}

/**
 * An app's "More options" menu. The open menu lives at the end of the body with
 * fixed positioning, so the scrolling card list cannot clip it; any press
 * outside, Escape, a resize or any scroll closes it.
 */
export function KebabMenu({ items }: { items: readonly KebabItem[] }) {
  const [placement, setPlacement] = useState<MenuPlacement | null>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const open = placement !== null;

  useEffect(() => {
    if (!open) return;
    const close = () => setPlacement(null);
    const onMouseDown = (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (target && (triggerRef.current?.contains(target) || menuRef.current?.contains(target))) return;
      close();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") close();
    };
    document.addEventListener("mousedown", onMouseDown);
    document.addEventListener("keydown", onKeyDown);
    window.addEventListener("resize", close);
    // Capture, because scroll events of elements do not bubble.
    window.addEventListener("scroll", close, true);
    return () => {
      document.removeEventListener("mousedown", onMouseDown);
      document.removeEventListener("keydown", onKeyDown);
      window.removeEventListener("resize", close);
      window.removeEventListener("scroll", close, true);
    };
  }, [open]);

  const toggle = () => {
    const trigger = triggerRef.current;
    if (open || !trigger) {
      setPlacement(null);
      return;
    }
    setPlacement(menuPlacement(trigger.getBoundingClientRect(), window.innerWidth, window.innerHeight));
  };

  return (
    <>
      <button
        ref={triggerRef}
        type="button"
        className="btn btn-icon"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label="More options"
        onClick={toggle}
      >
        <MoreIcon />
      </button>
      {placement &&
        createPortal(
          <div
            ref={menuRef}
            className="kebab-menu"
            role="menu"
            style={{ position: "fixed", minWidth: MENU_WIDTH, ...placement }}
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
                  className={className}
                  onClick={() => {
                    setPlacement(null);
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
