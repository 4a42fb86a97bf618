import { memo } from "react";
import { useI18n } from "../../i18n";
import { wizardSteps, type WizardStep } from "../../state";
import { CheckIcon } from "../../icons";

/** The label keeps the room of its bold form (the style sheet's hidden copy), so the active weight moves nothing. */
function StepLabel({ text }: { text: string }) {
  return (
    <span className="step-label" data-label={text}>
      <span>{text}</span>
    </span>
  );
}

export const Stepper = memo(function Stepper({
  capabilities,
  step,
}: {
  capabilities: readonly string[];
  step: WizardStep;
}) {
  const { t } = useI18n();
  const steps = wizardSteps(capabilities);
  const current = steps.indexOf(step);
  const finished = step === "finish";
  return (
    <ol className="stepper" aria-label="Installation steps">
      {steps.map((name, index) => {
        const active = !finished && index === current;
        const done = finished || index < current;
        let className = "step";
        if (active) className += " active";
        if (done) className += " done";
        return (
          <li key={name} className={className} aria-current={active ? "step" : undefined}>
            <span className="step-marker">{done ? <CheckIcon size={12} /> : index + 1}</span>
            <StepLabel text={t(`wizard.step.${name}`)} />
          </li>
        );
      })}
    </ol>
  );
});
