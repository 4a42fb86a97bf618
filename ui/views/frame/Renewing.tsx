import { useLayoutEffect, useRef, type MutableRefObject, type ReactElement, type RefObject } from "react";

type Render = (ref: RefObject<HTMLButtonElement>) => ReactElement;

/**
 * Draws a control anew whenever its name changes. WebKitGTK tells screen
 * readers nothing when a control's text changes, and they go on saying the
 * old name ("Start" after the page turned Tamil, "Install All" after a tick
 * made it "Install Selected"); a new element is a new object to them, read
 * with its new name. A control that had the focus keeps it.
 */
export function Renewing({ name, children }: { name: string; children: Render }) {
  const hadFocus = useRef(false);
  return <Renewed key={name} hadFocus={hadFocus} render={children} />;
}

function Renewed({ hadFocus, render }: { hadFocus: MutableRefObject<boolean>; render: Render }) {
  const ref = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => {
    const element = ref.current;
    if (hadFocus.current) element?.focus({ preventScroll: true });
    hadFocus.current = false;
    // Runs while the old element is still on the page, before its successor mounts.
    return () => {
      hadFocus.current = element !== null && document.activeElement === element;
    };
  }, [hadFocus]);
  return render(ref);
}
