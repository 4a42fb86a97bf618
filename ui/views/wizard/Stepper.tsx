import { memo, type ReactNode } from "react";
import { useI18n } from "../../i18n";
import { wizardSteps, type RunOutcome, type WizardStep } from "../../state";
import { CheckIcon, CrossIcon } from "../../icons";

/** The label keeps the room of its bold form (the style sheet's hidden copy), so the active weight moves nothing. */
function StepLabel({ text }: { text: string }) {
  return (
    <span className="step-label" data-label={text}>
      <span>{text}</span>
    </span>
  );
}

/**
 * The steps, ticked as they are passed. A run that did not succeed ticks
 * neither its installation step (a cross, red for a failure, grey for a
 * cancel) nor the finish, which stays the current step.
 */
export const Stepper = memo(function Stepper({
  capabilities,
  step,
  outcome,
}: {
  capabilities: readonly string[];
  step: WizardStep;
  /** How the run ended, once the finish step shows its outcome. */
  outcome?: RunOutcome;
}) {
  const { t } = useI18n();
  const steps = wizardSteps(capabilities);
  const current = steps.indexOf(step);
  const succeeded = step === "finish" && (outcome === undefined || outcome === "success");
  return (
    // role="list": WebKit takes the list role away from a list drawn without markers.
    <ol className="stepper" role="list" aria-label={t("wizard.steps")}>
      {steps.map((name, index) => {
        const active = !succeeded && index === current;
        const stopped = step === "finish" && !succeeded && name === "installation";
        const done = !stopped && (succeeded || index < current);
        let className = "step";
        if (active) className += " active";
        if (done) className += " done";
        if (stopped) className += outcome === "cancelled" ? " stopped" : " failed";
        let marker: ReactNode = index + 1;
        if (done) marker = <CheckIcon size={12} />;
        else if (stopped) marker = <CrossIcon size={12} />;
        // What the marker shows, in words: the current step says so through aria-current.
        let state: string | null = t("wizard.stepNotYet");
        if (done) state = t("wizard.stepDone");
        else if (stopped) state = t(outcome === "cancelled" ? "status.cancelled" : "status.failed");
        else if (active) state = null;
        return (
          <li key={name} className={className} aria-current={active ? "step" : undefined}>
            <span className="step-marker" aria-hidden="true">
              {marker}
            </span>
            <StepLabel text={t(`wizard.step.${name}`)} />
            {state && <span className="visually-hidden">, {state}</span>}
          </li>
        );
      })}
    </ol>
  );
});
