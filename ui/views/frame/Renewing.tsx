import { useCallback, useLayoutEffect, useRef, type MutableRefObject, type ReactElement } from "react";

/** Hands the control's element to the one that draws it. */
type Render = (ref: (element: HTMLButtonElement | null) => void) => ReactElement;

/**
 * Draws a control anew whenever its name or state changes. WebKitGTK tells
 * screen readers nothing when a control's text or expanded state changes, and
 * they go on with the old one ("Start" after the page turned Tamil, "Install
 * All" after a tick made it "Install Selected", a menu's button "collapsed"
 * over its open menu); a new element is a new object to them, read as it is
 * now. A control that had the focus keeps it.
 */
export function Renewing({ name, children }: { name: string; children: Render }) {
  const hadFocus = useRef(false);
  return <Renewed key={name} hadFocus={hadFocus} render={children} />;
}

function Renewed({ hadFocus, render }: { hadFocus: MutableRefObject<boolean>; render: Render }) {
  const current = useRef<HTMLButtonElement | null>(null);
  const ref = useCallback((element: HTMLButtonElement | null) => {
    current.current = element;
  }, []);
  useLayoutEffect(() => {
    const element = current.current;
    if (hadFocus.current) element?.focus({ preventScroll: true });
    hadFocus.current = false;
    // Runs while the old element is still on the page, before its successor mounts.
    return () => {
      hadFocus.current = element !== null && document.activeElement === element;
    };
  }, [hadFocus]);
  return render(ref);
}
